import { Icon } from '../shared/Icon';
import { likedIds, setLiked } from './library';

export function LikeButton({ id, size = 18, class: className, tabIndex }: { id: number; size?: number; class?: string; tabIndex?: number }) {
  const liked = likedIds.value.has(id);
  return (
    <button
      class={`like round ${liked ? 'liked' : ''} ${className ?? ''}`}
      title={liked ? 'remove from liked songs' : 'like'}
      aria-pressed={liked}
      tabIndex={tabIndex}
      aria-label={liked ? 'unlike' : 'like'}
      onClick={(e) => {
        e.stopPropagation();
        setLiked(id, !liked);
      }}
    >
      <Icon name="heart" size={size} filled={liked} />
    </button>
  );
}
